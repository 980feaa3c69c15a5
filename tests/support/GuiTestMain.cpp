// The main of the window tests: the application object exists for every test,
// as in the program. Listing the tests needs no display, so none is opened then.
#include "gui/TApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    quillora::TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
