#include "room/KXControlBase.h"

#include "room/KXPlayer.h"
#include "room/KXPlayerTool.h"

void KXControlBase::willShow(bool show, bool /*isAnimate*/) {
    KXPlayer::setStatusBarHidden(!KXPlayerTool::isPortrait() && !show, false);
}
