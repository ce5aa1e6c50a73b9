#include "transfer/TransferPopupServices.h"

namespace {
TransferPopupServices* installed = nullptr;
}  // namespace

TransferPopupServices& TransferPopupServices::instance() {
    static TransferPopupServices fallback;
    return installed ? *installed : fallback;
}

void TransferPopupServices::setInstance(TransferPopupServices* services) {
    installed = services;
}
