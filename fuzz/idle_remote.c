/* Copyright (c) VornRemote developers. Licensed under the MIT license.
 *
 * The remote program of the host session fuzzer: a live process for the session to watch while the
 * fuzzer's own threads play the remote's end of the channels. It waits until it is killed. */
#include <unistd.h>

int main(void) {
  for (;;) pause();
}
