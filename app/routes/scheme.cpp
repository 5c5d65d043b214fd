/*
 * Copies the header map into a HeaderList, answers through answer_protocol_request, and moves
 * status, headers and body into the scheme response.
 */
#include "app/routes/scheme.h"

#include "app/routes/scheme_routes.h"

namespace ostramere {

SchemeResponse run_protocol_request(AppHandle& app, const SchemeRequest& request) {
  HeaderList headers(request.headers.begin(), request.headers.end());
  ProtocolResponse answer = answer_protocol_request(app.state, request.path, headers);
  return SchemeResponse{answer.status, std::move(answer.headers), std::move(answer.body)};
}

}  // namespace ostramere
