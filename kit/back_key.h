// The back key shared by the home modes and the other scenes: the picture
// "imgs/_back.png" (105 x 62) centred at (80, 60), scaled by scX, scY,
// acting on touch-down with clickSnd.
#pragma once
#include <functional>

#include "core/state.h"

namespace nb {

// `onPress` runs after the click, on touch phase began; the key consumes
// every touch it receives. A null parent puts it into the scene being built.
Ref newBackKey(Nubik& app, const Ref& parent, std::function<void()> onPress);

} // namespace nb
