#include "foundation/MediaModule.h"

LoadableModule& MediaModule::module() {
    static LoadableModule m(kFileName, kInitSymbol, "media module");
    return m;
}
