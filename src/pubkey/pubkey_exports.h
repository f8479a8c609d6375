#pragma once
// The exported operations of the public-key layer, as the public header
// declares them, with the record and arena types they take.
#include "platform/heap.h"
#include "pubkey/asymm_key.h"
#include "qmprocs/qmprocs.h"
