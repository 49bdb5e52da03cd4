// The statement palette: its classes and categories in palette order, its buttons and the panel
// that lays them out.
#pragma once

#include <QAnyStringView>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <vector>

struct ClassInfo;
class QGridLayout;

// The statement classes of the palette, in palette order: each by its class name, with the name
// of its button and, for a few, a longer English hint.
struct PaletteEntry {
    const char* className;
    const char* buttonName;
    const char* englishHint;          // shown even while the palette shows captions; null for most
    const ClassInfo* statementClass;  // the registered class of that name
};
inline constexpr int PaletteSize = 33;
const std::array<PaletteEntry, PaletteSize>& PaletteClasses();
// The palette index of a statement class, by the class or by its name; -1 when the palette has
// no button for it.
int paletteIndexOf(const ClassInfo* statementClass);
int paletteIndexOf(QAnyStringView className);

// The four categories of the palette: their buttons, captions, images and the class names of
// their statements in display order.
struct PaletteCategory {
    const char* buttonName;
    QString* caption;  // text-table entry
    int image;
    bool startsPressed;
    std::vector<const char*> classNames;  // the group's statements as shown, two per row after the category
};
const std::array<PaletteCategory, 4>& PaletteCategories();

// A button of the palette: a statement button carries its class (the tag), a category button none.
class TPaletteButton : public QToolButton {
    Q_OBJECT
public:
    TPaletteButton(const ClassInfo* statementClass, QWidget* parent);
    const ClassInfo* statementClass() const { return statementClass_; }

    // The hint; shown as the tool tip only while hints are on for this button.
    QString hint() const { return hint_; }
    void setHint(const QString& hint);
    void setShowHint(bool show);

private:
    void applyToolTip();

    const ClassInfo* statementClass_;
    QString hint_;
    bool showHint_ = false;
};

// The palette's panel: each category's button begins a row, its statements follow two per row,
// a line closes each group.
class TStatementPanel : public QWidget {
    Q_OBJECT
public:
    explicit TStatementPanel(QWidget* parent);

    std::array<TPaletteButton*, PaletteSize> buttons{};
    std::array<TPaletteButton*, 4> categories{};
    // The button of a statement class by its class name; null when the palette has none.
    TPaletteButton* button(QAnyStringView className) const;

    // Captions beside the images at one fixed width (wider only where a caption needs it), or
    // images only sized to their content. Call again after the captions changed.
    bool showCaptions() const { return showCaptions_; }
    void setShowCaptions(bool show);
    int captionWidth() const { return captionWidth_; }

    static constexpr int ButtonWidth = 99;

private:
    void sizeButton(TPaletteButton* b);
    static int captionHint(TPaletteButton* b);

    QGridLayout* grid_;
    bool showCaptions_ = true;
    int captionWidth_ = ButtonWidth;
};
