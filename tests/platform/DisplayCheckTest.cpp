// The application's check of its display before Qt starts: a display that cannot be opened is
// named and said to be the cause; platforms that do not draw through X are not checked.
#include <gtest/gtest.h>

#include "platform/DisplayCheck.h"

namespace {

TEST(DisplayCheck, SaysWhichDisplayCannotBeOpenedAndWhatToDo) {
    // No X server has this number: its socket does not exist.
    const QByteArray absent = ":59123";
    const QString whatToDo = QStringLiteral(
        "start the application inside a desktop session, or set DISPLAY to a running X server "
        "(scripts/run.sh starts a virtual one when there is none)");
    struct Case {
        const char* name;
        DisplayCheck::Environment environment;
        QString said;
    };
    const Case cases[] = {
        {"a display no server answers",
         {{}, absent, {}},
         "cannot open the display \":59123\" named by DISPLAY: no X server answers there, or it does not let "
         "this user in; " +
             whatToDo},
        {"X asked for by name",
         {"xcb", absent, {}},
         "cannot open the display \":59123\" named by DISPLAY: no X server answers there, or it does not let "
         "this user in; " +
             whatToDo},
        {"no DISPLAY at all", {{}, {}, {}}, "no display to open: DISPLAY is not set; " + whatToDo},
        {"X asked for without DISPLAY",
         {"xcb", {}, "wayland-0"},
         "no display to open: DISPLAY is not set; " + whatToDo},
        {"another platform", {"offscreen", absent, {}}, QString()},
        {"a Wayland session leaves the choice to Qt", {{}, {}, "wayland-0"}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayCheck::problem(c.environment), c.said);
    }
}

}  // namespace
