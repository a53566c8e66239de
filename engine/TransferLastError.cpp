/*
 * Keeps one error record per thread, so a failure on the worker never overwrites what another
 * thread reads back.
 */
#include "engine/TransferLastError.h"

#include <system_error>

namespace {
thread_local TTransferLastError last_error;
}  // namespace

void SetTransferLastError(int code, std::string text) { last_error = {code, std::move(text)}; }

void SetTransferLastSystemError(int err) { SetTransferLastError(err, std::generic_category().message(err)); }

const TTransferLastError& TransferLastError() { return last_error; }
