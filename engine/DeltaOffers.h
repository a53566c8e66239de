#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/ControlFileIni.h"
#include "engine/delta/DeltaOffer.h"

// The deltas a file section offers beside its package:
//   delta<N>url, delta<N>filesize, delta<N>sha256,
//   delta<N>base<M>=<sha256 of the installed file> <its bare name>
// numbered from 1 without gaps. An offer without an address, without a
// well-formed sha256 or with a malformed base is left out: a delta is only
// ever taken when its digest can be checked. `expand` resolves prefixes in
// the address.
std::vector<TDeltaOffer> ReadDeltaOffers(const TControlSection& section,
                                         const std::function<std::string(const std::string&)>& expand);
