// PSG device facade: creation by kind, the operation tables, null handling and the shared device.
#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "sound/psg/psg_core.h"
#include "sound/psg/psg_device.h"

namespace {

// Checks device creation, the per-kind operation tables and the psg_ wrapper functions that work
// on a PsgDevice. Except for the shared device, tests hold a PsgDevice in this owner, whose
// destructor frees the core through the table's destroy slot before deleting the device, because
// the table pointer lives in the device. A null device from a refused creation is skipped there.
// Tests reach the core either through the wrappers or by casting d->core to the type that matches
// the kind it was created with.
struct Device {
  PsgDevice* d;
  Device(uint32_t kind, uint32_t clock) : d(psg_create(kind, clock)) {}
  ~Device() {
    if (d) {
      d->ops->destroy(d->core);
      delete d;
    }
  }
};

TEST(PsgDevice, CreateByKind) {
  EXPECT_EQ(psg_create(2, kGenesisMasterClockHz), nullptr);
  EXPECT_EQ(psg_create(kPsgKindMono, 0), nullptr);
  Device mono(kPsgKindMono, kGenesisMasterClockHz), stereo(kPsgKindStereo, 3579545);
  ASSERT_NE(mono.d, nullptr);
  ASSERT_NE(stereo.d, nullptr);
  EXPECT_EQ(mono.d->ops, &kPsgMonoOps);
  EXPECT_EQ(mono.d->channels, 1u);
  EXPECT_EQ(mono.d->divider, 240u);
  EXPECT_EQ(mono.d->clock, kGenesisMasterClockHz);
  EXPECT_EQ(stereo.d->ops, &kPsgStereoOps);
  EXPECT_EQ(stereo.d->channels, 2u);
  EXPECT_EQ(stereo.d->divider, 16u);
  // For the stereo device 3579545 / 16 = 223721.56, so the integer rate drops the fraction.
  EXPECT_EQ(psg_sample_rate(mono.d), 223721u);  // rounded down, not 223,722
  EXPECT_EQ(psg_sample_rate(stereo.d), 223721u);
  EXPECT_EQ(psg_sample_rate(nullptr), 0u);
}

TEST(PsgDevice, OperationTableSlots) {
  const auto slots = [](const PsgOps& ops) {
    // The array order fixes the slot numbers expected below: 12 is read_pair, 14 serialize, 15
    // deserialize and 16 hash. Reordering it means renumbering those expectations.
    const void* p[18] = {reinterpret_cast<const void*>(ops.create),    reinterpret_cast<const void*>(ops.destroy),
                         reinterpret_cast<const void*>(ops.reset),     reinterpret_cast<const void*>(ops.write),
                         reinterpret_cast<const void*>(ops.run),       reinterpret_cast<const void*>(ops.available),
                         reinterpret_cast<const void*>(ops.read),      reinterpret_cast<const void*>(ops.set_panning),
                         reinterpret_cast<const void*>(ops.save),      reinterpret_cast<const void*>(ops.load),
                         reinterpret_cast<const void*>(ops.set_mask),  reinterpret_cast<const void*>(ops.peek),
                         reinterpret_cast<const void*>(ops.read_pair), reinterpret_cast<const void*>(ops.drop_residual),
                         reinterpret_cast<const void*>(ops.serialize), reinterpret_cast<const void*>(ops.deserialize),
                         reinterpret_cast<const void*>(ops.hash),      reinterpret_cast<const void*>(ops.state_text)};
    std::vector<int> empty;
    for (int i = 0; i < 18; ++i)
      if (!p[i]) empty.push_back(i);
    return empty;
  };
  // A new member in PsgOps stops the build here until it is added to the array and the count, so
  // no slot can go unchecked.
  static_assert(sizeof(PsgOps) == 18 * sizeof(void*));
  EXPECT_EQ(slots(kPsgMonoOps), std::vector<int>{});
  EXPECT_EQ(slots(kPsgStereoOps), (std::vector<int>{12, 14, 15, 16}));
  // One function serves both kinds, since each core keeps its cycle remainder in head.leftover.
  EXPECT_EQ(kPsgMonoOps.drop_residual, kPsgStereoOps.drop_residual);

  Device mono(kPsgKindMono, kGenesisMasterClockHz), stereo(kPsgKindStereo, 3579545);
  // Panning: the stereo core keeps the byte, the mono core has none.
  EXPECT_EQ(kPsgMonoOps.set_panning(mono.d->core, 0x0F), 0);
  EXPECT_EQ(kPsgStereoOps.set_panning(stereo.d->core, 0x0F), 1);
  EXPECT_EQ(static_cast<PsgStereoCore*>(stereo.d->core)->regs.gg_panning, 0x0F);
  // Mask and peek: only the mono core has them.
  EXPECT_EQ(kPsgMonoOps.set_mask(mono.d->core, 3), 1);
  EXPECT_EQ(static_cast<PsgMonoCore*>(mono.d->core)->mask, 3u);
  EXPECT_EQ(kPsgStereoOps.set_mask(stereo.d->core, 3), 0);
  int16_t buf[64];
  // 128 cycles at 16 per frame leave 8 frames pending, so the zero from peek below means that the
  // operation is absent, not that the buffer is empty.
  psg_run(stereo.d, 16 * 8);
  EXPECT_EQ(kPsgStereoOps.peek(stereo.d->core, buf, buf, 4), 0u);
  // Through the facade, the kind-1 device has no read pair, section or hash.
  EXPECT_EQ(psg_available(stereo.d), 8u);
  EXPECT_EQ(psg_read(stereo.d, buf, nullptr, 8), 0u);
  EXPECT_EQ(psg_serialize(stereo.d, nullptr, 0), 0u);
  // 68 bytes is the size of a mono section without samples, so a length that suits the other kind
  // is still refused.
  EXPECT_EQ(psg_deserialize(stereo.d, reinterpret_cast<const uint8_t*>(buf), 68), 0);
  EXPECT_EQ(psg_hash(stereo.d), 0u);
  char text[256];
  EXPECT_GT(kPsgMonoOps.state_text(mono.d->core, text, sizeof text), 0);
  EXPECT_EQ(std::string_view(text).substr(0, 13), "tone_p 1 1 1 ");
  EXPECT_GT(kPsgStereoOps.state_text(stereo.d->core, text, sizeof text), 0);
  // The newline is part of the comparison, so a period such as 10 would not pass as 1.
  EXPECT_EQ(std::string_view(text).substr(0, 15), "tone0_period=1\n");
}

TEST(PsgDevice, NullDeviceAndNullFile) {
  int16_t buf[4];
  uint8_t blob[128];
  // The calls without a result pass simply by returning; the others must report 0, the same value
  // they use for nothing done.
  psg_reset(nullptr);
  psg_write(nullptr, 0x90);
  psg_run(nullptr, 1000);
  psg_drop_residual(nullptr);
  EXPECT_EQ(psg_available(nullptr), 0u);
  EXPECT_EQ(psg_read(nullptr, buf, buf, 4), 0u);
  EXPECT_EQ(psg_peek(nullptr, buf, buf, 4), 0u);
  EXPECT_EQ(psg_save(nullptr, stderr), 0);
  EXPECT_EQ(psg_load(nullptr, stdin), 0);
  EXPECT_EQ(psg_serialize(nullptr, blob, sizeof blob), 0u);
  EXPECT_EQ(psg_deserialize(nullptr, blob, sizeof blob), 0);
  EXPECT_EQ(psg_hash(nullptr), 0u);
  Device mono(kPsgKindMono, kGenesisMasterClockHz);
  EXPECT_EQ(psg_save(mono.d, nullptr), 0);
  EXPECT_EQ(psg_load(mono.d, nullptr), 0);
}

TEST(PsgDevice, MonoThroughTheFacade) {
  Device a(kPsgKindMono, kGenesisMasterClockHz), b(kPsgKindMono, kGenesisMasterClockHz);
  // Tone 0 gets period 0x010 = 16 at full level, and white noise runs at attenuation 2. Four
  // samples are too few for either output to change again.
  for (uint8_t v : {0x80, 0x01, 0x90, 0xE4, 0xF2}) psg_write(a.d, v);
  psg_run(a.d, 1000);  // four samples and 40 cycles
  EXPECT_EQ(psg_available(a.d), 4u);
  EXPECT_EQ(static_cast<PsgMonoCore*>(a.d->core)->head.leftover, 40u);
  // Only the 40 spare cycles go; the four finished samples stay readable, as the peek and read
  // below show.
  psg_drop_residual(a.d);
  EXPECT_EQ(static_cast<PsgMonoCore*>(a.d->core)->head.leftover, 0u);
  int16_t filt[4], raw[4], peek[4];
  // The peek comes first and keeps a copy of the four samples, against which later reads from both
  // devices are compared.
  EXPECT_EQ(psg_peek(a.d, nullptr, peek, 4), 4u);
  EXPECT_EQ(psg_read(a.d, filt, raw, 2), 2u);
  EXPECT_EQ(raw[0], 8191 - 5168);  // tone 0 high, noise (attenuation 2) low
  EXPECT_EQ(raw[1], peek[1]);
  // The section through the facade: size first, then the bytes, into a second device.
  const size_t size = psg_serialize(a.d, nullptr, 0);
  // Two of the four samples have been read, so the section is the 68-byte head plus 8 bytes for
  // each of the two still pending.
  ASSERT_EQ(size, 68u + 8 * 2);
  std::vector<uint8_t> blob(size);
  EXPECT_EQ(psg_serialize(a.d, blob.data(), size - 1), 0u);
  ASSERT_EQ(psg_serialize(a.d, blob.data(), size), size);
  ASSERT_EQ(psg_deserialize(b.d, blob.data(), size), 1);
  EXPECT_EQ(psg_hash(b.d), psg_hash(a.d));
  // Eight are requested but two arrive: the pending samples travelled with the section, and the
  // first of them is the original's third.
  EXPECT_EQ(psg_read(b.d, filt, raw, 8), 2u);
  EXPECT_EQ(raw[0], peek[2]);
  // And the file form.
  FILE* f = std::tmpfile();
  ASSERT_EQ(psg_save(a.d, f), 1);
  std::rewind(f);
  // Device b already matches a after the section, so it is reset first; otherwise the equal hashes
  // at the end would prove nothing about the file.
  psg_reset(b.d);
  EXPECT_NE(psg_hash(b.d), psg_hash(a.d));
  ASSERT_EQ(psg_load(b.d, f), 1);
  std::fclose(f);
  EXPECT_EQ(psg_hash(b.d), psg_hash(a.d));
}

TEST(PsgDevice, SharedDevice) {
  // Both calls return the same pointer, so it is not this test's to destroy, and it is not wrapped
  // in the owner used elsewhere.
  PsgDevice* d = psg_shared_device();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(psg_shared_device(), d);
  EXPECT_EQ(d->ops, &kPsgMonoOps);
  EXPECT_EQ(psg_sample_rate(d), 223721u);
}

}  // namespace
