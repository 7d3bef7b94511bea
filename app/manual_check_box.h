// A check box that only the program checks: clicking it changes nothing.
#pragma once

#include <QCheckBox>

namespace corvane {

class ManualCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override {}
};

}  // namespace corvane
