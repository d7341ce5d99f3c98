// Readable log text of the packets on the controller link: the traffic log's hexadecimal
// lines and the main log's decoded form (command, result and parameters by name).
#pragma once

#include <cstdint>
#include <string>

// "<" for a received packet, ">" for a sent one, then every byte as a space and two lower-case
// hexadecimal digits.
std::string QivTrafficHex(bool received, const uint8_t* data, int count);

// A received packet: "   < " and, when the payload holds a reply header, the command name,
// "|", the error name and "|" with each reply parameter as a signed decimal.
// A sent packet: "   > " and, when the payload holds a request header, the command name and
// "|" with each request parameter. Unknown identifiers show as their number.
std::string QivTrafficText(bool received, const uint8_t* data, int count);

// The error word of a received packet with a reply header, or -1.
int QivTrafficReplyError(const uint8_t* data, int count);
