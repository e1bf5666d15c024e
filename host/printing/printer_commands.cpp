/*
 * Registers the printer commands on a command table. Spooler listing and both kinds of printing go
 * through the shared PrintWorker, while discovery scans directly on its own command's thread.
 * Argument checks and base64 decoding run before a job is queued, so bad input fails without
 * waiting behind other jobs.
 */
#include "printing/printer_commands.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "bridge/command_args.hpp"
#include "printing/discovery.hpp"
#include "printing/ip_endpoint.hpp"
#include "printing/print_data.hpp"
#include "printing/spooler.hpp"

namespace tovik {

namespace {

// The default port for both TCP printing and discovery when a command gives no "port".
constexpr std::uint16_t kRawPrinterPort = 9100;

}  // namespace

PrinterOptions printer_options_from_environment() {
  PrinterOptions options;
  const char* base = std::getenv("TOVIK_DISCOVERY_BASE");
  // An unset or empty variable leaves discovery on the computer's real network.
  if (!base || !*base) return options;
  const auto address = parse_ipv4(base);
  // This is raised as invalid_argument when the options are read, not as a command reply.
  if (!address || !is_loopback_ipv4(*address))
    throw std::invalid_argument("TOVIK_DISCOVERY_BASE must be a loopback address (127.x.y.z)");
  options.discovery_base = address;
  return options;
}

void add_printer_commands(CommandTable& table, PrintWorker& worker, PrinterOptions options) {
  table.add("printer_list", CommandKind::background, [&worker](const nlohmann::json&) -> nlohmann::json {
    return worker.run([] { return list_spooler_printers(); });
  });
  table.add("printer_print_raw", CommandKind::background, [&worker](const nlohmann::json& args) -> nlohmann::json {
    const CommandArgs decoded("printer_print_raw", args);
    const std::string printer = decoded.required_string("printer");
    const auto bytes = decode_print_data(decoded.required_string("data"));
    // Capturing by reference works because run blocks until the job has finished.
    worker.run([&] { print_raw_job(printer, bytes); });
    return nullptr;
  });
  table.add("printer_print_tcp", CommandKind::background,
            [&worker, limits = options.tcp](const nlohmann::json& args) -> nlohmann::json {
              const CommandArgs decoded("printer_print_tcp", args);
              const std::string host = decoded.required_string("host");
              const std::uint16_t port = decoded.optional_u16("port", kRawPrinterPort);
              const auto bytes = decode_print_data(decoded.required_string("data"));
              worker.run([&] { print_tcp(host, port, bytes, limits); });
              return nullptr;
            });
  table.add("printer_discover", CommandKind::background,
            [injected = options.discovery_base](const nlohmann::json& args) -> nlohmann::json {
              const CommandArgs decoded("printer_discover", args);
              const std::uint16_t port = decoded.optional_u16("port", kRawPrinterPort);
              // With an injected base the outward address is never looked up, so no probe socket
              // is opened.
              const std::uint32_t base = discovery_base(injected, injected ? std::nullopt : outward_ipv4_address());
              // The string vector becomes a JSON array of the addresses in numeric order.
              return scan_subnet(base, port);
            });
}

}  // namespace tovik
