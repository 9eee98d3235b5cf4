// The key handling: for now every input message goes straight on to the superclass.
#include "ui/handle_input.h"

IPTR handle_input(IClass* cl, Object* obj, Msg msg) {
  return DoSuperMethodA(cl, obj, msg);
}
