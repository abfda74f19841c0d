// Per-build evidence recorder: the state start-up and shutdown touch.
#pragma once

struct EvidenceState {
  bool enabled;
  bool fresh_start;  // "--fresh-evidence": the files start empty
};
extern EvidenceState g_evidence;

// The final synchronous write at the end of a run.
void evidence_final_write();
