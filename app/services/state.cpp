/*
 * Thin accessors that route each kind of open object to its own Registry in AppState, so callers
 * name the kind rather than the member. A lookup of an unknown id returns null. An insert under an
 * id already in use replaces the old handle, which stays alive while others hold it.
 */
#include "app/services/state.h"

namespace ostramere {

std::shared_ptr<Backup> get_backup(const AppState& s, const std::string& id) { return s.backups.get(id); }
std::shared_ptr<RasterView> get_raster_view(const AppState& s, const std::string& id) { return s.rasters.get(id); }
std::shared_ptr<VectorSession> get_vector_session(const AppState& s, const std::string& id) {
  return s.vectors.get(id);
}
std::shared_ptr<WebSource> get_web_layer(const AppState& s, const std::string& id) { return s.web_layers.get(id); }
void insert_backup(AppState& s, const std::string& id, std::shared_ptr<Backup> b) { s.backups.insert(id, std::move(b)); }
// The handle Registry::remove returns is dropped here, after the registry's lock has been
// released.
void remove_backup(AppState& s, const std::string& id) { s.backups.remove(id); }
void insert_raster_view(AppState& s, const std::string& id, std::shared_ptr<RasterView> v) {
  s.rasters.insert(id, std::move(v));
}
void remove_raster_view(AppState& s, const std::string& id) { s.rasters.remove(id); }
void insert_vector_session(AppState& s, const std::string& id, std::shared_ptr<VectorSession> v) {
  s.vectors.insert(id, std::move(v));
}
void remove_vector_session(AppState& s, const std::string& id) { s.vectors.remove(id); }

}  // namespace ostramere
