#include "dashboard/MovieView.h"

#include "foundation/MediaModule.h"

std::unique_ptr<MovieView> MovieView::create(QWidget* parent) {
    using Create = MovieView* (*)(QWidget*);
    auto create = reinterpret_cast<Create>(MediaModule::module().entry(kSymbol));
    return std::unique_ptr<MovieView>(create ? create(parent) : nullptr);
}
