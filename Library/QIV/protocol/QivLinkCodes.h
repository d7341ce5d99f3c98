// Link error codes of the packet layer. They travel up as result codes (the library may pass
// them on to the manager), so both sides of the library boundary read them from here.
#pragma once

#include <cstdint>

// Link error codes, returned in place of a controller error code when the link fails.
constexpr uint16_t QIVBINARY_ERR_NONE = 0;
constexpr uint16_t QIVBINARY_ERR_DATA = 65535;       // request too long; inside the receive loop: no complete packet yet
constexpr uint16_t QIVBINARY_ERR_TIMEOUT = 65534;    // no reply, or the reply stopped in the middle
constexpr uint16_t QIVBINARY_ERR_SIZE = 65533;       // fewer than 5 bytes collected
constexpr uint16_t QIVBINARY_ERR_FRAME = 65532;      // first byte not 0x02, or checksum wrong
constexpr uint16_t QIVBINARY_ERR_LENGTH = 65531;     // length field beyond the bytes received, or below the minimum
constexpr uint16_t QIVBINARY_ERR_PARAMETER = 65530;  // good or busy reply with too few parameter bytes
constexpr uint16_t QIVBINARY_ERR_COMMAND = 65529;    // reply to another command than expected
constexpr uint16_t QIVBINARY_ERR_EVENT = 65520;      // send or receive while already sending or receiving
// Codes above this are link errors; the rest are controller error codes.
constexpr uint16_t QIVBINARY_ERR_FIRST_LINK = 65500;
