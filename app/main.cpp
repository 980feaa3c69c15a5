// The program entry: the command line, the working directory, the application
// object, the window Form1, the event loop.
#include "CommandLine.h"
#include "StartDirectory.h"
#include "TForm1.h"

#include "gui/TApplication.h"

int main(int argc, char** argv)
{
    const quillora::CommandLine line = quillora::readCommandLine(argc, argv);
    if (const auto status = quillora::answerCommandLine(line))
        return *status; // --help, --version, a directory not entered: no window, no display
    quillora::TApplication application(argc, argv);
    // Before the window exists: its first activation reads the files.
    quillora::TApplication::runHandler(
        [&] { quillora::enterStartDirectory(!line.directories.empty()); });
    quillora::TForm1 Form1;
    return application.run(Form1);
}
