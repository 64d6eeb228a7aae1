/*
 * Beeps through PlayTone, then sleeps whatever part of the tone's length playing did not use.
 */
#include "SystemSound.h"

#include "Tone.h"

namespace vm430 {

void SystemSound::Beep(uint32_t hz, uint32_t ms) {
    const uint32_t start = clock_.NowMs();
    PlayTone(hz, ms);
    const uint32_t elapsed = clock_.NowMs() - start;
    if (elapsed < ms) {
        clock_.Sleep(ms - elapsed);
    }
}

}  // namespace vm430
