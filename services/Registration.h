#pragma once
// Registration of the persistent classes of the usage log and online services with the class
// registry (the trees of the update sources), through app::RegisterAllClasses. Calling it again
// does nothing.
namespace services {

void RegisterServicesClasses();

} // namespace services
