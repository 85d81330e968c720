// The lines of an IP packet carried in a PPP frame: the IP header, then the
// TCP, UDP or ICMP header or the first bytes of another transport.
#pragma once

#include "frame_reader.h"
#include "line_writer.h"
#include "ppp_decoder.h"

// packet starts at the IP header; nothing beyond its end is read.
void DecodeIpPacket(const FrameReader& packet, PppDecoderState& state, LineWriter& out);
