#pragma once
// Process-wide pieces of the performance log that are worth reaching from
// outside the instance: the clock it measures with and the folders it looks in.

#include <string>
#include <vector>

namespace fx {

// Seconds on the steady clock, or on the clock a test put in its place.
double monotonicSeconds();

// Replaces the clock of monotonicSeconds() for the whole process; null puts
// the steady clock back. Lets a test cover minutes of log windows in
// milliseconds.
void setMonotonicClockForTesting(double (*clock)());

// The folders searched for the "perf_on" marker, in search order, each ending
// with a path separator: the documents folder's "TevFX", then "Documents" +
// "TevFX" under the folders named by OneDrive, USERPROFILE and PUBLIC. Built
// on first use (again only while it is empty); duplicates are kept.
const std::vector<std::string>& candidatePerfFolders();

}  // namespace fx
