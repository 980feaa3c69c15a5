// A working directory for tests that show the window: the store and the host
// file exist and are empty, so that the first activation finds no set and
// shows no failure.
#pragma once

#include "TestSupport.h"

#include <filesystem>

namespace quillora::test {

class ToolDirectory : public ScratchDir {
public:
    ToolDirectory()
    {
        writeFile("quillora.txt", "");
        std::filesystem::create_directory("APP");
        writeFile("APP/PHOTO1.ZAP", "");
    }
};

} // namespace quillora::test
