// TfrmAboutSorvix, the about box both programs show.
#pragma once

#include "ui/sorvixform.h"

class QLabel;
class QPushButton;

// The about box of both programs.
class TfrmAboutSorvix : public TSorvixDlg {
    Q_OBJECT
public:
    // Builds the whole dialog at once.
    explicit TfrmAboutSorvix(QWidget* parent = nullptr);

    QLabel* lblSorvix;
    QLabel* lblIVRMachine;
    QLabel* lblVersion;
    QLabel* lblWebSite;
    QLabel* lblWebUrl;
    QLabel* lblTechSupport;
    QLabel* lblSupportEmail;
    QLabel* lblMarket;
    QLabel* lblMarketEmail;
    QPushButton* btnOK;

    // Each opens the address shown by its label. eventFilter calls them on a mouse release, and
    // the two banners also lead to lblWebUrlClick.
    void lblWebUrlClick();
    void lblSupportEmailClick();
    void lblMarketEmailClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
};
