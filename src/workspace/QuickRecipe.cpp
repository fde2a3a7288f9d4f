#include "workspace/QuickRecipe.h"

#include "workspace/Operations.h"

namespace zorvel {

void ApplyRecipeFilter(TBitmap& picture, const RecipeFilter& filter, PassObserver& observer)
{
    FilterChannels(picture, filter.red ? filter.level : 0, filter.green ? filter.level : 0,
                   filter.blue ? filter.level : 0, observer);
}

}  // namespace zorvel
