/*
 * Passes a ProgID that no in-process factory serves on to COM.
 */
#include "automation/com_client.hpp"
#include "automation/registry_platform.hpp"

namespace caselift::automation {

Object system_object(std::string_view progid) { return com_create_object(progid); }

}  // namespace caselift::automation
