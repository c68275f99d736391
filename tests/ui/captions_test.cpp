// Every caption of every tab, in every language, drawn as the window draws it: no caption is wider
// than its control, and no caption runs into another caption or another control. Scan progress,
// the reprogramming panels and the analyzer's Stop are shown too, as a run shows them.
#include "WindowFixture.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace {

using qortest::RunningWindow;

// The designed 8 pt at 96 dpi: no caption is made smaller to fit.
constexpr int ReadablePixels = 11;

// Where a caption is drawn and the room its control gives it, in window coordinates.
struct Caption {
    // The widget whose caption this is; tab bars and header views add one caption per tab or
    // section, all sharing this control.
    QWidget* control;
    QString text;
    // The rectangle the text occupies, computed from font metrics and the control's alignment, in
    // the coordinates of the top-level window.
    QRect drawn;
    // The rectangle the control leaves for the text; a caption passes the fit check only when
    // drawn lies wholly inside it.
    QRect room;
};

QString Describe(const Caption& c) {
    return c.control->objectName() + " \"" + c.text + "\"";
}

// Moves the rectangle's top-left corner from w's coordinates into its window's and keeps the size,
// so captions and controls from different parents can be compared directly.
QRect InWindow(const QWidget* w, const QRect& r) {
    return QRect(w->mapTo(w->window(), r.topLeft()), r.size());
}

// Measured with mnemonic handling, so a shortcut ampersand adds no width, as when the caption is
// drawn.
QSize TextSize(const QWidget* w, const QString& text) {
    return w->fontMetrics().size(Qt::TextShowMnemonic, text);
}

void LabelCaption(QLabel* label, std::vector<Caption>& out) {
    // A label with no text or showing a pixmap draws no caption and is left out.
    if (label->text().isEmpty() || !label->pixmap().isNull()) return;
    const QRect room = label->contentsRect();
    // The text size is aligned inside the contents rectangle by the label's own alignment; text
    // wider than the room yields a rectangle reaching past it, which the containment check then
    // reports.
    const QRect drawn = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                            TextSize(label, label->text()), room);
    out.push_back({label, label->text(), InWindow(label, drawn), InWindow(label, room)});
}

void ButtonCaption(QPushButton* button, std::vector<Caption>& out) {
    if (button->text().isEmpty()) return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // The style's contents area excludes the button's frame and margins, and the text is centred
    // in it.
    const QRect room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QRect drawn = QStyle::alignedRect(button->layoutDirection(), Qt::AlignCenter,
                                            TextSize(button, button->text()), room);
    out.push_back({button, button->text(), InWindow(button, drawn), InWindow(button, room)});
}

// A group box title may use the whole box as room; its drawn rectangle is what the style reports
// for the label sub-control with a one-pixel frame.
void GroupCaption(QGroupBox* box, std::vector<Caption>& out) {
    if (box->title().isEmpty()) return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect drawn =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    out.push_back({box, box->title(), InWindow(box, drawn), InWindow(box, box->rect())});
}

void TabCaptions(QTabBar* bar, std::vector<Caption>& out) {
    // Half the style's horizontal tab padding is taken off each side; with a padding of 24 pixels,
    // a 100-pixel tab leaves 76 for its text.
    const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar) / 2;
    for (int i = 0; i < bar->count(); ++i) {
        const QRect tab = bar->tabRect(i);
        const QRect room = tab.adjusted(space, 0, -space, 0);
        const QRect drawn = QStyle::alignedRect(bar->layoutDirection(), Qt::AlignCenter,
                                                TextSize(bar, bar->tabText(i)), room);
        // A tab that leaves its bar is cut off by it.
        out.push_back({bar, bar->tabText(i), InWindow(bar, drawn),
                       InWindow(bar, room.intersected(bar->rect()))});
    }
}

void HeaderCaptions(QHeaderView* header, std::vector<Caption>& out) {
    // Sections are placed at their viewport positions, trimmed by the header margin on both sides,
    // and mapped from the viewport, where the sections are drawn.
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const auto* model = header->model();
    for (int i = 0; i < header->count(); ++i) {
        const QString text = model->headerData(i, Qt::Horizontal).toString();
        const QRect section(header->sectionViewportPosition(i), 0, header->sectionSize(i),
                            header->height());
        const QRect room = section.adjusted(margin, 0, -margin, 0);
        const QRect drawn =
            QStyle::alignedRect(header->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter,
                                TextSize(header, text), room);
        out.push_back({header, text, InWindow(header->viewport(), drawn),
                       InWindow(header->viewport(), room)});
    }
}

// Only visible widgets count, so the result depends on the current tab and on which run controls
// are shown.
std::vector<Caption> VisibleCaptions(QWidget* window) {
    std::vector<Caption> captions;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) LabelCaption(label, captions);
        if (auto* button = qobject_cast<QPushButton*>(w)) ButtonCaption(button, captions);
        if (auto* box = qobject_cast<QGroupBox*>(w)) GroupCaption(box, captions);
        if (auto* bar = qobject_cast<QTabBar*>(w)) TabCaptions(bar, captions);
        if (auto* header = qobject_cast<QHeaderView*>(w)) HeaderCaptions(header, captions);
    }
    return captions;
}

// The controls of the form a caption may run into: named, shown, holding no other control.
std::vector<QWidget*> VisibleControls(QWidget* window) {
    std::vector<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
            continue;
        if (qobject_cast<QTabWidget*>(w) || qobject_cast<QGroupBox*>(w) ||
            w->parentWidget() == nullptr || qobject_cast<QTabWidget*>(w->parentWidget()) ||
            w->parentWidget()->objectName() == "qt_tabwidget_stackedwidget")
            continue;
        controls.push_back(w);
    }
    return controls;
}

// A caption is never checked against its own control or a widget that contains it or lies inside
// it.
bool Related(const QWidget* a, const QWidget* b) {
    return a == b || a->isAncestorOf(b) || b->isAncestorOf(a);
}

class Captions : public RunningWindow {
protected:
    // Everything a run may show on the tabs: the scan's progress, the reprogramming panels and
    // the analyzer's Stop button.
    void ShowRunControls() {
        for (QWidget* w : std::initializer_list<QWidget*>{
                 Window->ButtonAbort, Window->LabelCanali, Window->LabelScan, Window->BarraCanali,
                 Window->BarraScansione, Window->ButtonStopEnergy})
            w->show();
        Window->ToggleProgramPanels();
    }

    void CheckPage(QWidget* page, const QString& language) {
        // Processing events after switching lets the new page's layout and visibility settle
        // before anything is measured.
        Window->PageControl->setCurrentWidget(page);
        QApplication::processEvents();
        const auto captions = VisibleCaptions(Window.get());
        const auto controls = VisibleControls(Window.get());
        const QString where = language + " / " + page->objectName() + ": ";
        for (const Caption& c : captions) {
            // The font's pixel size must stay at the readable minimum, so shrinking the font does
            // not count as fitting.
            EXPECT_GE(QFontInfo(c.control->font()).pixelSize(), ReadablePixels)
                << (where + Describe(c)).toStdString();
            EXPECT_TRUE(c.room.contains(c.drawn))
                << (where + Describe(c)).toStdString() << " needs " << c.drawn.width() << "x"
                << c.drawn.height() << ", has " << c.room.width() << "x" << c.room.height();
            for (const Caption& other : captions) {
                // Comparing addresses within the one vector checks each pair once and skips a
                // caption against itself.
                if (&other <= &c || !c.drawn.intersects(other.drawn)) continue;
                // Captions of one control (tabs, header sections) lie side by side by design.
                if (other.control == c.control && c.control->inherits("QTabBar")) continue;
                ADD_FAILURE()
                    << (where + Describe(c) + " overlaps " + Describe(other)).toStdString();
            }
            for (QWidget* control : controls) {
                if (Related(control, c.control)) continue;
                // The control's whole rectangle counts, not only its own text, so a caption over
                // an unrelated edit or list fails too.
                if (c.drawn.intersects(InWindow(control, control->rect())))
                    ADD_FAILURE() << (where + Describe(c) + " runs into " + control->objectName())
                                         .toStdString();
            }
        }
    }
};

TEST_F(Captions, EveryCaptionFitsInEveryLanguage) {
    ShowRunControls();
    const QLabel* flags[] = {Window->ImageIta, Window->ImageEng, Window->ImageFra,
                             Window->ImageGer, Window->ImageSpa, Window->ImageRus};
    for (const QLabel* flag : flags) {
        // The flags array holds const pointers; the click needs a mutable widget.
        QTest::mouseClick(const_cast<QLabel*>(flag), Qt::LeftButton);
        // Text entry 0 in the chosen language names the language in every failure message for its
        // pages.
        const QString language = LoadText(0, Window->Language);
        for (QWidget* page : {Window->TabDevices, Window->TabScansione, Window->TabTest})
            CheckPage(page, language);
    }
    // Every flag was a language of its own.
    EXPECT_EQ(Window->Language, Window->ImageRus->property("tag").toInt());
}

} // namespace
