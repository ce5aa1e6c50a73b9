// The file-transfer tips overlay: a dimmed layer over the mirror with a step picture, the tips
// icon, the title "Tips", the step's texts and a close button. It draws its parts itself, laid
// out from the tips layout in its own (possibly turned) frame.
//
// Threads: the main thread only.
#pragma once

#include <QImage>
#include <QPushButton>

#include "screenshare/PTLWindowGeometry.h"
#include "screenshare/SkinOverlays.h"

class TipFileTranferView : public TurnableOverlay {
    Q_OBJECT
public:
    explicit TipFileTranferView(QWidget* parent = nullptr);

    struct Step {
        QString picture;
        QString content;  // empty: unchanged
        QString stepText;
        bool stepVisible = true;
    };
    // The table of the five steps (1 to 5); an empty step for other values.
    static std::optional<Step> stepFor(int step);

    void applyStep(const Step& step);
    // Lays the parts out for a ratio r (the skin view's height over its design height).
    void layoutParts(double r);
    // Turns the texts for the orientation; answers whether anything turned.
    bool turnTexts(bool turned);

    QPushButton* closelButton() const { return close_; }
    QString tipPicture() const { return picture_; }
    QString contentText() const { return content_; }
    QString stepText() const { return step_; }
    bool stepVisible() const { return stepVisible_; }
    int textTurns() const { return textTurns_; }
    const ptlgeom::TipFrames& frames() const { return frames_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPushButton* close_;
    QString picture_, content_, step_;
    bool stepVisible_ = true;
    ptlgeom::TipFrames frames_;
    int textTurns_ = 0;
};
