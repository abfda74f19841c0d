// Evidence recorder, first form: nothing is recorded yet, so there is nothing to write.
#include "diag/evidence.h"

EvidenceState g_evidence;

void evidence_final_write() {}
