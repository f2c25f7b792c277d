#pragma once
// The process's table of file descriptors, made large at start. The kernel
// grows the table by doubling it as descriptors are opened, and once threads
// share it each growth first waits for every CPU to pass a quiescent state
// (an RCU grace period, milliseconds on a busy machine): the thread that
// accepts connections would stall at 64, 128, ... 4,096 connections in the
// middle of a burst of logins. Grown once while the process is still alone,
// the table never shrinks again.
#include <cstddef>

namespace parlo {

// 65,536 descriptors: a table of 512 KiB of kernel memory.
inline constexpr size_t kDescriptorTableRoom = 65536;

// Room in the table for up to `most` descriptors, or the process's limit of
// open files if that is lower. Call before any thread starts.
void reserveDescriptorTable(size_t most = kDescriptorTableRoom);

}  // namespace parlo
