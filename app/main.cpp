// The program entry: the application object, the window Form1, the event loop.
#include "CommandLine.h"
#include "TForm1.h"

#include "gui/TApplication.h"

int main(int argc, char** argv)
{
    if (const auto status = quillora::answerCommandLine(argc, argv))
        return *status; // --help, --version: no window, no display needed
    quillora::TApplication application(argc, argv);
    quillora::TForm1 Form1;
    return application.run(Form1);
}
