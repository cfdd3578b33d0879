// History, pre-pass and state stages. Work in progress: no effect of this
// library switches them on yet.

#include "framework/FXBase.h"

void FXBase::runHistoryStage(FrameContext&) {}
void FXBase::runPreStage(FrameContext&) {}
void FXBase::runStateStage(FrameContext&) {}
void FXBase::bindHistoryForMainPass(ffglex::ShaderProgram&) {}
void FXBase::bindPreForPass(ffglex::ShaderProgram&) {}
void FXBase::bindStateForMainPass(ffglex::ShaderProgram&) {}
void FXBase::unbindOptionalStageUnits() {}
