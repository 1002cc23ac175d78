/*
 * Compares the address as text, without looking any name up.
 */
#include "monitor/output/served_routes.h"

bool loopback_address(const std::string& address) {
  return address == "127.0.0.1" || address == "localhost" || address == "::1" ||
         address.rfind("127.", 0) == 0;
}
