// corvane-setup: the Corvane LX/NX reader setup tool.
#include "app/corvane_lx_setup_app.h"

int main(int argc, char** argv)
{
    corvane::CorvaneLxSetupApp app(argc, argv);
    app.InitInstance();
    return 0;
}
