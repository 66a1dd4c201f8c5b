# The foundation tests pack a resource table of their own (installed by the tests that use it).
valtiro_pack_resources(${suite} ${dir}/data/resources.list ${dir}/data TestResourceTable)
