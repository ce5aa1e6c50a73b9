// The video window's movie view (dashboard/MovieView.h) on Qt Multimedia's player and video
// widget.
#pragma once

#include "dashboard/MovieView.h"

namespace QtMovieView {

MovieView* create(QWidget* parent);

}  // namespace QtMovieView
