// The network and spectrum analyzer tabs as the user guide shows them, in English: a scan in
// progress, the list after it, and the analyzer running. The pictures are checked here and,
// with QORKIV_SCREENSHOT_DIR set (scripts/screenshot-tools), written there as PNG files.
#include "WindowFixture.h"

#include <QDir>
#include <QImage>
#include <QLineSeries>
#include <QPixmap>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using qortest::RunningWindow;

class ToolPictures : public RunningWindow {
protected:
    void SetUp() override {
        RunningWindow::SetUp();
        QTest::mouseClick(Window->ImageEng, Qt::LeftButton);
        ASSERT_EQ(Window->Language, 1);
        // Something for the analyzer to show besides the noise floor.
        World->addInterferer(3, -78, 0ms);
        World->addInterferer(11, -66, 0ms);
        World->addInterferer(12, -72, 0ms);
    }

    // The whole window as it is now, saved when pictures are wanted.
    void Picture(const char* name) {
        const QImage image = Window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), Window->size() * image.devicePixelRatio());
        const QString dir = qEnvironmentVariable("QORKIV_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString path = QDir(dir).filePath(QString::fromLatin1(name));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
};

TEST_F(ToolPictures, NetworkTabDuringAndAfterAScan) {
    // Pictured once the second device has been listed, while the scan goes on.
    bool pictured = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, Window.get(), [&] {
        if (pictured || Window->ListDevice->topLevelItemCount() < 2) return;
        pictured = true;
        EXPECT_FALSE(Window->ButtonAbort->isHidden());
        EXPECT_FALSE(Window->BarraCanali->isHidden());
        EXPECT_EQ(Window->LabelCanali->text(), "Channel10");
        Picture("tools-network-scan.png");
    });
    poll.start(10);
    Scan("5", "12");
    poll.stop();
    EXPECT_TRUE(pictured);
    ExpectOneMessage("Have been identified 3\u00a0remote devices.", QMessageBox::Information);

    Window->ListDevice->setCurrentItem(Window->ListDevice->topLevelItem(1));
    Picture("tools-network.png");
}

TEST_F(ToolPictures, SpectrumAnalyzerRunning) {
    World->setPaced(true); // the time label shows what one scan takes on a real line
    Window->PageControl->setCurrentWidget(Window->TabTest);
    Window->AnalyzerPassHook = [this](std::uint64_t passes) {
        if (passes != 40) return;
        EXPECT_FALSE(Window->ButtonStopEnergy->isHidden());
        EXPECT_FALSE(Window->LabelScanTime->isHidden());
        Picture("tools-spectrum.png");
        Click(Window->ButtonStopEnergy);
    };
    Click(Window->ButtonScanEnergy);
    Window->AnalyzerPassHook = nullptr;
    for (const QLineSeries* series : Window->Series)
        EXPECT_EQ(series->count(), 48);
}

} // namespace
