#include "foundation/GLViewModule.h"

LoadableModule& GLViewModule::module() {
    static LoadableModule m(kFileName, kInitSymbol, "GL view module");
    return m;
}
