#pragma once

// Closes every open descriptor numbered `lowest` or above. Meant for a child
// between fork and exec: it allocates nothing and takes no lock.
void CloseDescriptorsFrom(int lowest);

// The same by listing /proc/self/fd, for kernels without close_range; false
// when /proc cannot be read. Exposed so that it can be tested where
// close_range exists.
bool CloseDescriptorsByListing(int lowest);
