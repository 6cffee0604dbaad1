/*
 * Looks up the English text for a system error number in one switch, with no state and no call to
 * the system. Labels are constants from the service header or bare numbers. The result points to a
 * string literal, so it stays valid for the life of the program and must not be freed or written
 * to.
 */
#include "platform/syserr.h"

#include "platform/service.h"

namespace tevo::platform {
namespace svc = service;

const char* SystemMessageText(std::uint32_t code) {
  switch (code) {
    // Zero is a listed number too, so a caller gets a success sentence for it, not nullptr.
    case 0: return "The operation completed successfully.";
    case svc::kErrorFileNotFound: return "The system cannot find the file specified.";
    // Bare numbers share the switch with the svc constants: a second label of equal value does not
    // compile, so check the constants before adding one.
    case 5: return "Access is denied.";
    case svc::kErrorInvalidHandle: return "The handle is invalid.";
    case 29: return "The system cannot write to the specified device.";
    case 30: return "The system cannot read from the specified device.";
    case svc::kErrorInvalidParameter: return "The parameter is incorrect.";
    case svc::kErrorInvalidName: return "The filename, directory name, or volume label syntax is incorrect.";
    case 193: return "The program is not a valid application.";
    case 206: return "The filename or extension is too long.";
    case svc::kErrorInvalidServiceControl: return "The requested control is not valid for this service.";
    case svc::kErrorServiceRequestTimeout:
      return "The service did not respond to the start or control request in a timely fashion.";
    case 1054: return "A thread could not be created for the service.";
    case svc::kErrorServiceAlreadyRunning: return "An instance of the service is already running.";
    case svc::kErrorServiceDisabled:
      return "The service cannot be started, either because it is disabled or because it has no enabled devices "
             "associated with it.";
    case svc::kErrorServiceDoesNotExist: return "The specified service does not exist as an installed service.";
    case svc::kErrorServiceCannotAcceptCtrl: return "The service cannot accept control messages at this time.";
    case svc::kErrorServiceNotActive: return "The service has not been started.";
    case svc::kErrorFailedServiceControllerConnect:
      return "The service process could not connect to the service controller.";
    case svc::kErrorServiceSpecificError: return "The service has returned a service-specific error code.";
    case svc::kErrorProcessAborted: return "The process terminated unexpectedly.";
    case svc::kErrorServiceLogonFailed: return "The service did not start due to a logon failure.";
    case svc::kErrorServiceExists: return "The specified service already exists.";
    case svc::kErrorServiceNotInExe:
      return "The executable program that this service is configured to run in does not implement the service.";
    case 1392: return "The file or directory is corrupted and unreadable.";
    // An unlisted number yields nullptr, not an empty string, so test the result before printing
    // it or building a std::string from it.
    default: return nullptr;
  }
}

}  // namespace tevo::platform
