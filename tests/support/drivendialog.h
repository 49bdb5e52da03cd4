// DrivenDialog: the channel Option dialog driven by a test instead of a modal loop.
#pragma once

#include <functional>

#include "ui/authorizated.h"

// The channel Option dialog without a modal loop: shown, acted on by the test (`user`), and
// answered by its buttons; a run the test leaves open is cancelled.
class DrivenDialog : public TfrmAuthorizated {
public:
    using TfrmAuthorizated::TfrmAuthorizated;
    std::function<void(DrivenDialog&)> user;
    int shows = 0;

private:
    TSorvixDlg::ModalDriver driver_{[this](const TSorvixDlg& d) { return &d == this; },
                                    [this](TSorvixDlg&) {
                                        ++shows;
                                        if (user) user(*this);
                                    }};
};
