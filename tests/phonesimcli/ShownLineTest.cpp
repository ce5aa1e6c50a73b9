// How phonesim's roles show a typed line back in their answers: bounded, and with every byte that
// could drive the terminal shown escaped.
#include <gtest/gtest.h>

#include "phonesim/common/RoleProcess.h"

namespace {

TEST(ShownLine, IsBoundedAndShowsControlCharactersEscaped) {
    const QByteArray eighty(80, 'x');
    const QByteArray ellipsis = "\xe2\x80\xa6";
    struct Case {
        const char* name;
        QByteArray typed;
        QByteArray shown;
    };
    const Case cases[] = {
        {"plain text", "status now", "status now"},
        {"exactly the bound", eighty, eighty},
        {"one past the bound", eighty + "y", eighty + ellipsis},
        {"a very long line", QByteArray(100000, 'x'), eighty + ellipsis},
        {"terminal escapes", "\x1b[2J\x1b[31mred\x07", "\\x1b[2J\\x1b[31mred\\x07"},
        {"tab, carriage return, delete", "a\tb\rc\x7f", "a\\x09b\\x0dc\\x7f"},
        {"UTF-8 kept whole", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"a C1 control in UTF-8",
         "x\xc2\x9b"
         "31m",
         "x\\u009b31m"},
        {"bytes that are not UTF-8", "a\xff\xc3(\xed\xa0\x80", "a\\xff\\xc3(\\xed\\xa0\\x80"},
        {"a sequence cut short at the end", "ab\xe2\x82", "ab\\xe2\\x82"},
        {"characters counted, not bytes", QByteArray(79, 'x') + "\xc3\xa9\xc3\xa9",
         QByteArray(79, 'x') + "\xc3\xa9" + ellipsis},
        {"an escape counts as one character", QByteArray(79, 'x') + "\x1b\x1b",
         QByteArray(79, 'x') + "\\x1b" + ellipsis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(phonesim::shownLine(c.typed), c.shown);
    }
}

}  // namespace
