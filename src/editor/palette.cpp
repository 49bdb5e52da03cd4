// The palette's table of statement classes and button names, its four categories, and the button
// and panel widgets.
#include "editor/palette.h"

#include <QFrame>
#include <QGridLayout>
#include <algorithm>

#include "engine/statement.h"
#include "engine/texts.h"

namespace {
// The names of one palette entry; englishHint stays null for entries that have no English hint.
struct Named {
    const char* className;
    const char* buttonName;
    const char* englishHint = nullptr;
};

// Entry i here is palette index i: PaletteClasses copies this order, so the panel's buttons array
// and paletteIndexOf both depend on it.
constexpr Named paletteNames[PaletteSize] = {
    {"IVRVariant", "tbtnVariant"},
    {"IVRDataBase", "tbtnDataBase"},
    {"IVRCategory", "tbtnDataCategory", "Data Category"},
    {"IVROperator", "tbtnVariantOperate", "Variant operation"},
    {"IVRString", "tbtnStringOperate"},
    {"IVRDateTime", "tbtnDateOperate"},
    {"IVRDBOperate", "tbtnDataBaseOperate", "Database operation"},
    {"IVRField", "tbtnFieldOperate", "get Field value from openned Database"},
    {"IVRCommand", "tbtnCommandOperate", "set CommandType and CommandText of dataBase"},
    {"IVRParam", "tbtnParamOperate", "set Param value of CommandText of DataBase"},
    {"IVRTextFile", "tbtnTextFile"},
    {"IVRInitFile", "tbtnInitFile"},
    {"IVRExecute", "tbtnExecute"},
    {"IVRIf", "tbtnIf"},
    {"IVRSwitch", "tbtnSwitch"},
    {"IVRCase", "tbtnCase"},
    {"IVRWhile", "tbtnWhile"},
    {"IVRBlock", "tbtnBlock"},
    {"IVRLabel", "tbtnLabel"},
    {"IVRGoto", "tbtnGoto"},
    {"IVRFinish", "tbtnEndFlow"},
    {"IVRRestart", "tbtnRestart"},
    {"IVRRing", "tbtnRing"},
    {"IVRAnswer", "tbtnAnswer"},
    {"IVRCall", "tbtnCall"},
    {"IVRPlay", "tbtnPlayWavFile"},
    {"IVRRecord", "tbtnRecordWavFile"},
    {"IVRSpeech", "tbtnSpeech"},
    {"IVRSleep", "tbtnSleep"},
    {"IVRReceiveDTMF", "tbtnGetDTMF"},
    {"IVRSendDTMF", "tbtnPutDTMF"},
    {"IVRGateway", "tbtnGateway"},
    {"IVRSpeakerPhone", "tbtnSpeakerPhone"},
};
}  // namespace

// The table is built once, on the first call, by looking up each class name in ClassRegistry; a
// class registered after that first call is not seen, because the stored pointers are never
// refreshed.
const std::array<PaletteEntry, PaletteSize>& PaletteClasses()
{
    static const std::array<PaletteEntry, PaletteSize> table = [] {
        std::array<PaletteEntry, PaletteSize> t{};
        for (int i = 0; i < PaletteSize; ++i) {
            const Named& n = paletteNames[i];
            t[size_t(i)] = {n.className, n.buttonName, n.englishHint, ClassRegistry::find(QLatin1String(n.className))};
        }
        return t;
    }();
    return table;
}

// A linear search that compares class pointers, so it matches only the exact ClassInfo the table
// found. Null input, or a class outside the palette, gives -1.
int paletteIndexOf(const ClassInfo* statementClass)
{
    if (!statementClass) return -1;
    const auto& classes = PaletteClasses();
    for (int i = 0; i < PaletteSize; ++i)
        if (classes[size_t(i)].statementClass == statementClass) return i;
    return -1;
}

// The name is first resolved through the registry and then matched by pointer, so a name the
// registry does not resolve gives -1.
int paletteIndexOf(QAnyStringView className)
{
    return paletteIndexOf(ClassRegistry::find(className));
}

// Each category lists the class names it shows, in display order, and whether its button starts
// checked. Every name should also be in paletteNames; otherwise TStatementPanel::button returns
// null for it.
const std::array<PaletteCategory, 4>& PaletteCategories()
{
    // clang-format off
    static const std::array<PaletteCategory, 4> table{{
        {"tbtnDataDefine", &txt::CatDataDefine, 1, true, {"IVRCategory", "IVRVariant", "IVRDataBase"}},
        {"tbtnDataOperate", &txt::CatDataOperate, 2, true,
         {"IVROperator", "IVRString", "IVRDateTime", "IVRDBOperate", "IVRField", "IVRCommand", "IVRParam",
          "IVRTextFile", "IVRInitFile", "IVRExecute"}},
        {"tbtnFlowControl", &txt::CatFlowControl, 1, true,
         {"IVRIf", "IVRSwitch", "IVRCase", "IVRWhile", "IVRBlock", "IVRLabel", "IVRGoto", "IVRFinish", "IVRRestart"}},
        {"tbtnCardOperate", &txt::CatTelephone, 4, false,
         {"IVRRing", "IVRAnswer", "IVRCall", "IVRPlay", "IVRRecord", "IVRSpeech", "IVRSleep", "IVRReceiveDTMF",
          "IVRSendDTMF", "IVRGateway", "IVRSpeakerPhone"}},
    }};
    // clang-format on
    return table;
}

// statementClass is null for the category buttons that the panel creates.
TPaletteButton::TPaletteButton(const ClassInfo* statementClass, QWidget* parent)
    : QToolButton(parent), statementClass_(statementClass)
{
    setAutoRaise(true);  // flat
    setFocusPolicy(Qt::NoFocus);
    // Only statement buttons accept drops; category buttons, which have no class, refuse them.
    setAcceptDrops(statementClass != nullptr);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TPaletteButton::setHint(const QString& hint)
{
    hint_ = hint;
    applyToolTip();
}

void TPaletteButton::setShowHint(bool show)
{
    showHint_ = show;
    applyToolTip();
}

// With hints off the tooltip is cleared, but hint_ is kept, so switching hints back on restores
// the tooltip without setting the text again.
void TPaletteButton::applyToolTip()
{
    setToolTip(showHint_ ? hint_ : QString());
}

// All statement buttons are created first, in palette order, so that buttons[i] matches index i.
// Only after that are they placed in the grid, category by category.
TStatementPanel::TStatementPanel(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this))
{
    grid_->setContentsMargins(2, 2, 2, 2);
    grid_->setHorizontalSpacing(0);
    grid_->setVerticalSpacing(0);

    const auto& classes = PaletteClasses();
    for (int i = 0; i < PaletteSize; ++i) {
        auto* b = new TPaletteButton(classes[size_t(i)].statementClass, this);
        b->setObjectName(QLatin1String(classes[size_t(i)].buttonName));
        buttons[size_t(i)] = b;
    }
    int row = 0;
    const auto& cats = PaletteCategories();
    for (size_t c = 0; c < cats.size(); ++c) {
        auto* cat = new TPaletteButton(nullptr, this);
        cat->setObjectName(QLatin1String(cats[c].buttonName));
        cat->setCheckable(true);
        cat->setChecked(cats[c].startsPressed);
        categories[c] = cat;
        // The category begins its first row; the statements follow, two per row.
        int col = 1;
        grid_->addWidget(cat, row, 0);
        // For example, a category with three classes starting at row r puts its category button at
        // (r,0) and the first class at (r,1). The second and third classes go to (r+1,0) and
        // (r+1,1). That leaves col at 0, so the separator goes on row r+2.
        for (const char* className : cats[c].classNames) {
            grid_->addWidget(button(QLatin1String(className)), row, col);
            if (++col == 2) {
                col = 0;
                ++row;
            }
        }
        // When the last row is half filled (col is 1), it is closed so that the separator does not
        // share it.
        if (col != 0) ++row;
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        // The separator spans both columns.
        grid_->addWidget(line, row++, 0, 1, 2);
    }
    // The stretch row after the last separator takes any spare height, which keeps the buttons
    // packed at the top.
    grid_->setRowStretch(row, 1);
    for (TPaletteButton* b : buttons) sizeButton(b);
    for (TPaletteButton* b : categories) sizeButton(b);
}

TPaletteButton* TStatementPanel::button(QAnyStringView className) const
{
    const int index = paletteIndexOf(className);
    return index < 0 ? nullptr : buttons[size_t(index)];
}

// The shared width is recomputed from every button even when captions are hidden, so it is ready
// when they are shown again.
void TStatementPanel::setShowCaptions(bool show)
{
    showCaptions_ = show;
    // One width for all: the fixed width, or the widest caption where a font needs more.
    captionWidth_ = ButtonWidth;
    for (TPaletteButton* b : buttons) captionWidth_ = std::max(captionWidth_, captionHint(b));
    for (TPaletteButton* b : categories) captionWidth_ = std::max(captionWidth_, captionHint(b));
    for (TPaletteButton* b : buttons) sizeButton(b);
    for (TPaletteButton* b : categories) sizeButton(b);
}

// The style is switched to text beside icon just long enough to read that layout's size hint, then
// restored. This makes the measured width the same whichever mode the button is in.
int TStatementPanel::captionHint(TPaletteButton* b)
{
    const Qt::ToolButtonStyle style = b->toolButtonStyle();
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const int width = b->sizeHint().width();
    b->setToolButtonStyle(style);
    return width;
}

// With captions shown, every button gets the same fixed width. Without captions, each button gets
// its own icon-only width; the limits are cleared first, which drops any caption width set
// earlier.
void TStatementPanel::sizeButton(TPaletteButton* b)
{
    if (showCaptions_) {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setFixedWidth(captionWidth_);
    } else {
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setMinimumWidth(0);
        b->setMaximumWidth(QWIDGETSIZE_MAX);
        b->setFixedWidth(b->sizeHint().width());
    }
}
