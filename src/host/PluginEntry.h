#pragma once
// The entry point's dispatcher. The exported C functions forward here.

#include "host/FFGL.h"

class CFFGLPlugin;

using FFInstanceID = void*;
using FFGLLogCallback = void (*)(const char* text);

FFMixed dispatchPlugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);
void storeLogCallback(FFGLLogCallback callback);

// Inspection for the internal tests; hosts never see it.
const CFFGLPlugin* prototypeInstanceForInspection();
