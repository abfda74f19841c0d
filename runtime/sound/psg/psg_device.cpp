// Device facade over the PSG cores, and the machine's one shared PSG.
#include "sound/psg/psg_device.h"

#include <cstdlib>
#include <new>

#include "sound/psg/psg_core.h"

// The result is either a complete device or null: a kind above kPsgKindStereo or a zero clock is
// refused before anything is allocated.
PsgDevice* psg_create(uint32_t kind, uint32_t input_clock_hz) {
  if (kind > kPsgKindStereo || input_clock_hz == 0) return nullptr;
  auto* dev = new (std::nothrow) PsgDevice{};
  if (!dev) return nullptr;
  if (kind == kPsgKindMono) {
    dev->ops = &kPsgMonoOps;
    dev->channels = 1;
    dev->divider = kPsgMonoDivider;
  } else {
    dev->ops = &kPsgStereoOps;
    dev->channels = 2;
    dev->divider = kPsgStereoDivider;
  }
  dev->clock = input_clock_hz;
  // Runs after ops is chosen, since the table supplies the factory. If the core can't be made, the
  // handle is freed here, so no device exists without a core.
  dev->core = dev->ops->create();
  if (!dev->core) {
    delete dev;
    return nullptr;
  }
  return dev;
}

void psg_reset(PsgDevice* dev) {
  if (dev && dev->ops->reset) dev->ops->reset(dev->core);
}

void psg_write(PsgDevice* dev, uint8_t byte) {
  if (dev && dev->ops->write) dev->ops->write(dev->core, byte);
}

void psg_run(PsgDevice* dev, uint64_t input_clocks) {
  if (dev && dev->ops->run) dev->ops->run(dev->core, input_clocks);
}

uint64_t psg_available(PsgDevice* dev) { return dev && dev->ops->available ? dev->ops->available(dev->core) : 0; }

uint64_t psg_read(PsgDevice* dev, int16_t* filtered, int16_t* unfiltered, uint64_t count) {
  // The stereo table leaves read_pair empty, so a stereo device returns 0 here and its queue stays
  // untouched.
  return dev && dev->ops->read_pair ? dev->ops->read_pair(dev->core, filtered, unfiltered, count) : 0;
}

uint64_t psg_peek(PsgDevice* dev, int16_t* filtered, int16_t* unfiltered, uint64_t count) {
  return dev && dev->ops->peek ? dev->ops->peek(dev->core, filtered, unfiltered, count) : 0;
}

void psg_drop_residual(PsgDevice* dev) {
  if (dev && dev->ops->drop_residual) dev->ops->drop_residual(dev->core);
}

int psg_save(PsgDevice* dev, FILE* file) { return dev && file && dev->ops->save ? dev->ops->save(dev->core, file) : 0; }

int psg_load(PsgDevice* dev, FILE* file) { return dev && file && dev->ops->load ? dev->ops->load(dev->core, file) : 0; }

size_t psg_serialize(PsgDevice* dev, uint8_t* dst, size_t capacity) {
  // A null dst is passed on, because the mono core answers it with the size it needs.
  return dev && dev->ops->serialize ? dev->ops->serialize(dev->core, dst, capacity) : 0;
}

int psg_deserialize(PsgDevice* dev, const uint8_t* src, size_t length) {
  return dev && dev->ops->deserialize ? dev->ops->deserialize(dev->core, src, length) : 0;
}

uint64_t psg_hash(PsgDevice* dev) { return dev && dev->ops->hash ? dev->ops->hash(dev->core) : 0; }

// Whole-number division: the shared device gives 53693175 / 240 = 223721 Hz, with the fraction cut
// off.
uint32_t psg_sample_rate(PsgDevice* dev) { return dev ? dev->clock / dev->divider : 0; }

PsgDevice* psg_shared_device() {
  static PsgDevice* shared = nullptr;
  if (!shared) {
    // Created on the first call and kept from then on, so callers share one chip state and must
    // not delete it. Failure aborts, so the result is never null.
    shared = psg_create(kPsgKindMono, kGenesisMasterClockHz);
    if (!shared) {
      std::fputs("Unable to create shared Genesis PSG\n", stderr);
      std::abort();
    }
  }
  return shared;
}
