// The about box's layout, its banner texts, and its web and mail links.
#include "ui/aboutsorvixform.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/prompt.h"
#include "engine/flow.h"
#include "engine/texts.h"

TfrmAboutSorvix::TfrmAboutSorvix(QWidget* parent) : TSorvixDlg(parent)
{
    FormCreate();
}

void TfrmAboutSorvix::FormCreate()
{
    // The title is the About caption, passed through TIVRFlow::CaptionToName, followed by
    // AboutTitle.
    setWindowTitle(TIVRFlow::CaptionToName(txt::About) + AboutTitle);
    // The size is fixed, so the banners, link rows and button must all fit in 444 by 350 pixels.
    setFixedSize(444, 350);

    // Builds a banner. The white Window colour shows only because autoFillBackground is on, and
    // the filter on this dialog lets eventFilter turn a click on the banner into a link.
    auto banner = [this](const QString& text, int height, Qt::Alignment align) {
        auto* l = new QLabel(text, this);
        l->setAutoFillBackground(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, Qt::white);
        pal.setColor(QPalette::WindowText, Qt::blue);
        l->setPalette(pal);
        l->setFixedHeight(height);
        l->setAlignment(align);
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
        return l;
    };
    lblSorvix = banner(AboutTitle, 48, Qt::AlignHCenter | Qt::AlignBottom);
    QFont title(QStringLiteral("Times New Roman"));
    // Qt tries these families in order, so a system without the first still gets a serif face.
    title.setFamilies(
        {QStringLiteral("Times New Roman"), QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Serif")});
    // A pixel size does not change with screen resolution, unlike a point size, so the 32-pixel
    // title stays within the 48-pixel banner.
    title.setPixelSize(32);
    title.setBold(true);
    lblSorvix->setFont(title);

    lblIVRMachine = banner(SubtitleText, 45, Qt::AlignCenter);
    QFont sub;
    if (IsChinese) {
        sub.setFamilies(
            {QStringLiteral("隶书"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
        sub.setPointSize(24);
    } else {
        sub.setFamilies(
            {QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
        sub.setPointSize(18);
    }
    sub.setBold(true);
    lblIVRMachine->setFont(sub);

    lblVersion = new QLabel(txt::Version, this);
    lblVersion->setAlignment(Qt::AlignCenter);

    auto caption = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    // Builds a link label: underlined and blue, with no background of its own, and watched by this
    // dialog so that eventFilter opens its address.
    auto link = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        QFont f = l->font();
        f.setUnderline(true);
        l->setFont(f);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::blue);
        l->setPalette(pal);
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
        return l;
    };
    lblWebSite = caption(txt::AboutWebSite);
    lblWebUrl = link(WebAddress);
    lblTechSupport = caption(txt::AboutTechSupport);
    lblSupportEmail = link(SupportMailAddress);
    lblMarket = caption(txt::AboutMarket);
    lblMarketEmail = link(SalesMailAddress);

    btnOK = new QPushButton(txt::Ok, this);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* rows = new QGridLayout;
    rows->addWidget(lblWebSite, 0, 0);
    rows->addWidget(lblWebUrl, 0, 1);
    rows->addWidget(lblTechSupport, 1, 0);
    rows->addWidget(lblSupportEmail, 1, 1);
    rows->addWidget(lblMarket, 2, 0);
    rows->addWidget(lblMarketEmail, 2, 1);
    // Equal stretch splits the width in half. Because the captions are right-aligned, each caption
    // ends at the centre next to its link.
    rows->setColumnStretch(0, 1);
    rows->setColumnStretch(1, 1);

    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);

    auto* layout = new QVBoxLayout(this);
    // There is no top or side margin, so the banners span the full width from the top edge; only
    // the bottom keeps 12 pixels.
    layout->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(lblSorvix);
    layout->addWidget(lblIVRMachine);
    layout->addSpacing(16);
    layout->addWidget(lblVersion);
    layout->addSpacing(12);
    layout->addLayout(rows);
    // The stretch pushes the bevel and the OK row to the bottom of the fixed-height dialog.
    layout->addStretch();
    layout->addWidget(bevel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addSpacing(12);
    layout->addLayout(buttons);
}

bool TfrmAboutSorvix::eventFilter(QObject* watched, QEvent* event)
{
    // Acts on release, not press. A release over either banner opens the web address, the same as
    // the link itself.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == lblWebUrl || watched == lblSorvix || watched == lblIVRMachine)
            lblWebUrlClick();
        else if (watched == lblSupportEmail)
            lblSupportEmailClick();
        else if (watched == lblMarketEmail)
            lblMarketEmailClick();
    }
    // The filter never swallows the event, so the labels still receive their own mouse events.
    return TSorvixDlg::eventFilter(watched, event);
}

void TfrmAboutSorvix::lblWebUrlClick()
{
    // The address opened is the label's own text, so the link opens exactly what it shows.
    Prompt::instance().openUrl(QUrl(lblWebUrl->text()));
}

void TfrmAboutSorvix::lblSupportEmailClick()
{
    // The shown text gets a mailto: prefix so that the system opens it as a mail address.
    Prompt::instance().openUrl(QUrl(QStringLiteral("mailto:") + lblSupportEmail->text()));
}

void TfrmAboutSorvix::lblMarketEmailClick()
{
    Prompt::instance().openUrl(QUrl(QStringLiteral("mailto:") + lblMarketEmail->text()));
}
