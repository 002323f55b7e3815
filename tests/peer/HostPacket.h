#pragma once
// The tests' name for the host packet encoder, which the demo host shares.
#include "protocol/HostEncoder.h"

namespace kota::testpeer {

using host::HostPacket;
using host::Long;
using host::Packet;
using host::PacketEnd;
using host::PacketStart;
using host::Word;
using host::Words;

}  // namespace kota::testpeer
