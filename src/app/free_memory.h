#pragma once

// What the allocator keeps of freed memory, handed back.
namespace tarnwick::appkit {

// Hands the memory the allocator holds free back to the system. The blocks
// of a large tree, once freed, stay with the process otherwise: after a load
// of tens of megabytes of them it would keep that much for good. It takes
// the allocator's locks and walks its free lists (a millisecond or so): any
// thread but the audio thread, after a load, not in a loop.
void handBackFreedMemory();

}  // namespace tarnwick::appkit
