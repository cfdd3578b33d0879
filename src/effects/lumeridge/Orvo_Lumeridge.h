#pragma once

#include "framework/FXBase.h"

// The Lumeridge effect: eight parameters of its own and one shader text on top
// of the framework.
class Orvo_Lumeridge : public FXBase {
public:
    Orvo_Lumeridge();
};
