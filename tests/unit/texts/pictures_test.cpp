/*
 * Checks the program's bundled pictures: the two connection pictures, the two state pictures and
 * one flag per language, which AllPictures lists with the square size each must have. The tests
 * load every picture and check its size and alpha channel. They also check that no two pictures
 * decode to the same pixels and that the 48- and 24-pixel ones have transparent corners. They
 * check that the path helpers answer empty strings outside their ranges. A last test runs the
 * drawing script into a temporary directory and requires its output to equal the committed files
 * pixel for pixel; it is skipped when no Python interpreter is configured.
 */
#include "Pictures.h"
#include "Texts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <vector>

namespace {

// Pairs a resource path with the width and height, in pixels, that the image must have; one number
// serves for both because every picture is square.
struct Picture {
    QString Path;
    int Size;
};

std::vector<Picture> AllPictures() {
    // The four fixed pictures come first, then one 24-pixel flag for each language number from 0
    // to LanguageCount - 1, so the list grows with the language count.
    std::vector<Picture> all = {{QString::fromLatin1(PictureConnected), 48},
                                {QString::fromLatin1(PictureDisconnected), 48},
                                {QString::fromLatin1(PictureStateDevice), 16},
                                {QString::fromLatin1(PictureStatePin), 16}};
    for (int language = 0; language < LanguageCount; ++language)
        all.push_back({FlagPicture(language), 24});
    return all;
}

QImage Load(const QString& path) {
    // Converting to ARGB32 gives every image one pixel format, so QImage equality compares pixels
    // and qAlpha reads a real alpha value.
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(Pictures, EveryPictureLoadsAtItsSize) {
    for (const Picture& p : AllPictures()) {
        const QImage image = Load(p.Path);
        ASSERT_FALSE(image.isNull()) << p.Path.toStdString();
        EXPECT_EQ(image.size(), QSize(p.Size, p.Size)) << p.Path.toStdString();
        // Alpha is checked on the image as loaded, not through Load, because the ARGB32 conversion
        // would give any image an alpha channel.
        EXPECT_TRUE(QImage(p.Path).hasAlphaChannel()) << p.Path.toStdString();
    }
}

TEST(Pictures, NoTwoPicturesAreAlike) {
    const std::vector<Picture> all = AllPictures();
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_NE(Load(all[i].Path), Load(all[j].Path))
                << all[i].Path.toStdString() << " and " << all[j].Path.toStdString();
}

// The link picture and the flags sit on the window's background, which must show around them.
TEST(Pictures, ConnectionPicturesAndFlagsHaveATransparentBorder) {
    for (const Picture& p : AllPictures()) {
        // Size 16 picks out the two state pictures, which the transparent-border rule does not
        // cover.
        if (p.Size == 16) continue;
        const QImage image = Load(p.Path);
        // Only the four corner pixels are sampled; for a 24-pixel flag they are (0,0), (23,0),
        // (0,23) and (23,23).
        for (const QPoint corner : {QPoint(0, 0), QPoint(p.Size - 1, 0), QPoint(0, p.Size - 1),
                                    QPoint(p.Size - 1, p.Size - 1)})
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << p.Path.toStdString();
    }
}

TEST(Pictures, PathsByNumberCoverExactlyTheValidNumbers) {
    EXPECT_EQ(FlagPicture(LanguageItalian), QStringLiteral(":/pictures/flag-it.png"));
    EXPECT_EQ(FlagPicture(LanguageRussian), QStringLiteral(":/pictures/flag-ru.png"));
    // Any number below 0 or at LanguageCount gives an empty path rather than a flag.
    EXPECT_TRUE(FlagPicture(-1).isEmpty());
    EXPECT_TRUE(FlagPicture(LanguageCount).isEmpty());
    EXPECT_EQ(StatePicture(0), QString::fromLatin1(PictureStateDevice));
    EXPECT_EQ(StatePicture(1), QString::fromLatin1(PictureStatePin));
    EXPECT_TRUE(StatePicture(2).isEmpty());
    EXPECT_TRUE(StatePicture(-1).isEmpty());
}

// The committed files must be what the drawing script makes, so that editing the script is the
// way to change a picture.
TEST(Pictures, CommittedFilesMatchTheDrawingScript) {
    const QString python = QStringLiteral(QORKIV_PYTHON);
    // An empty interpreter path marks the test skipped instead of failed.
    if (python.isEmpty()) GTEST_SKIP() << "no Python 3 interpreter";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess script;
    // The script gets the temporary directory as its argument, so the committed pictures are left
    // untouched while it draws.
    script.start(python, {QStringLiteral(QORKIV_PICTURE_SCRIPT), dir.path()});
    // waitForFinished returns false after two minutes or if the process never started, which stops
    // the test before the exit code is read.
    ASSERT_TRUE(script.waitForFinished(120000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    for (const Picture& p : AllPictures()) {
        // section with -1 keeps the text after the last slash, e.g. ":/pictures/flag-it.png" gives
        // "flag-it.png", the name looked up in the script's output.
        const QString name = p.Path.section(u'/', -1);
        EXPECT_EQ(Load(dir.filePath(name)), Load(p.Path)) << name.toStdString();
    }
    // The program's icon at the icon theme's larger sizes (48 is connected.png).
    const QDir committed = QFileInfo(QStringLiteral(QORKIV_PICTURE_SCRIPT)).dir();
    // These icons are not resources: each is read beside the script, must have its size and must
    // match the freshly drawn file of the same name.
    for (const int size : {64, 128, 256}) {
        const QString name = QStringLiteral("icon-%1.png").arg(size);
        const QImage icon = Load(committed.filePath(name));
        EXPECT_EQ(icon.size(), QSize(size, size)) << name.toStdString();
        EXPECT_EQ(Load(dir.filePath(name)), icon) << name.toStdString();
    }
}
